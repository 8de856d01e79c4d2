// File URLs as the file dialogs hand them over: the default suffix that a
// dialog may leave off, and the folder to open the next dialog in.
.pragma library

// The URL with "." + suffix appended when its file name has no suffix of
// its own ("alpha" becomes "alpha.oxp"; "alpha.txt" stays).
function withSuffix(url, suffix) {
    var u = String(url);
    if (suffix === "" || u === "")
        return u;
    var name = u.substring(u.lastIndexOf("/") + 1);
    return name.indexOf(".") >= 0 ? u : u + "." + suffix;
}

// The URL of the folder that holds the file, or "" when it names none.
function folderOf(url) {
    var u = String(url);
    var slash = u.lastIndexOf("/");
    if (u.indexOf("file:") !== 0 || slash < 0)
        return "";
    var folder = u.substring(0, slash);
    return folder === "file://" ? "file:///" : folder;
}

// A folder kept in the configuration store as the URL to open a chooser
// in, or "" for none: a store that has kept no text for it gives null,
// which as text ("null") would be taken for a folder of that name in the
// program's working folder.
function storedFolder(value) {
    var s = value === null || value === undefined ? "" : String(value);
    return s.indexOf("file:") === 0 ? s : "";
}
