// A new network; the form is NetworkForm's.
NetworkForm {
    objectName: "newNetworkPage"
    title: "New Network"
    isNew: true
}
