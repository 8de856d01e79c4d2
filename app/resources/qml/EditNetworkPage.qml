// One stored network, edited; the form is NetworkForm's.
NetworkForm {
    objectName: "editNetworkPage"
    title: "Edit Network"
    isNew: false
}
