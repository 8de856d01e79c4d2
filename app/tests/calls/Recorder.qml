// Records the calls made to it, by name, with their arguments: stands in
// for the bridge and the list models in the page tests.
import QtQuick 2.15

QtObject {
    property var calls: []

    function record(name, args) {
        var a = []
        for (var i = 0; i < args.length; ++i)
            a.push(args[i])
        var c = calls.slice()
        c.push({
                   "name": name,
                   "args": a
               })
        calls = c
    }
    function named(name) {
        return calls.filter(function (c) {
            return c.name === name
        })
    }
    function names() {
        return calls.map(function (c) {
            return c.name
        })
    }
    function clear() {
        calls = []
    }
}
