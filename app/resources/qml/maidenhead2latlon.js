// Maidenhead locator to position: [latitude, longitude, latitude span,
// longitude span] of the locator's south-west corner and size, in degrees.
.pragma library

var LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

function charValue(c) {
    var i = LETTERS.indexOf(c);
    return i >= 0 ? i : parseInt(c);
}

function get_grid_square(grid_square_id) {
    var id = String(grid_square_id);
    if (id.length % 2 !== 0)
        return [null, null, null, null];
    id = id.toUpperCase();
    var lat = -90.0;
    var lon = -180.0;
    var latSpan = 180.0;
    var lonSpan = 360.0;
    for (var p = 0; p * 2 < id.length; ++p) {
        var divisor = p === 0 ? 18 : (p % 2 === 1 ? 10 : 24);
        latSpan /= divisor;
        lonSpan /= divisor;
        lon += charValue(id.charAt(2 * p)) * lonSpan;
        lat += charValue(id.charAt(2 * p + 1)) * latSpan;
    }
    return [lat, lon, latSpan, lonSpan];
}
