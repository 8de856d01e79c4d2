// The bridge's signals and slots as the pages use them; every slot call is
// recorded.
import QtQuick 2.15

Recorder {
    signal addressDbGetAddresses(var addresses, var networks, var primaries)
    signal channelDbGetChannels(var n, var f, var m, var s, var t, var rx, var tx, var tr)
    signal channelDbFindChannels(var n, var f, var m, var s, var t, var rx, var tx, var tr)
    signal networkDbGetNetworks(var networks)
    signal aleNetDbGetNets(var names, var addresses, var networks, var links, var responses, var members)
    signal lqaDbGetSortedLqa(var freqs, var bers, var sinads)
    signal channel(string chname, string netname, string chmode, double frequency, bool voice)
    signal radioCaps(var caps)
    signal scanning
    signal squelchChanged(string squelch)
    signal catError(string msg)
    signal txActive
    signal txComplete
    signal audioInterfaceError
    signal audioInterfaceFatal(bool serverGone)
    signal audioInterfaceOpen
    signal callStatus(var status)
    signal linked(var status)
    signal notInLink(double frequency)
    signal linkFailed(string failmsg)
    signal callSent
    signal revertiveHeard
    signal cwIdSent
    signal userStatusMessage(string message)
    signal messageReceived(var varlist)
    signal inboundCall(var varlist, int groupSize, string groupName, int type)
    signal inboundMsg(var varlist, int groupSize, string groupName)
    signal locationMessage(string toAddr, string fromAddr, double lat, double lon)
    signal locationMessageError(string toAddr, string fromAddr, string errormsg)

    function operator_play() { record("operator_play", arguments) }
    function send_ale_call() { record("send_ale_call", arguments); return 0 }
    function send_aqc_call() { record("send_aqc_call", arguments); return 0 }
    function send_selective() { record("send_selective", arguments); return 0 }
    function send_page() { record("send_page", arguments); return 0 }
    function send_test() { record("send_test", arguments); return 0 }
    function send_ale_test() { record("send_ale_test", arguments); return 0 }
    function send_ale_sounding() { record("send_ale_sounding", arguments); return 0 }
    function send_cw() { record("send_cw", arguments); return 0 }
    function send_cw_hup() { record("send_cw_hup", arguments); return 0 }
    function send_nocw_hup() { record("send_nocw_hup", arguments); return 0 }
    function send_hangup() { record("send_hangup", arguments); return 0 }
    function tx_abort() { record("tx_abort", arguments); return 0 }
    function operatorPtt() { record("operatorPtt", arguments) }
    function setScan() { record("setScan", arguments) }
    function setModeVoice() { record("setModeVoice", arguments) }
    function setModeData() { record("setModeData", arguments) }
    function changeSql() { record("changeSql", arguments) }
    function setFrequency() { record("setFrequency", arguments) }
    function tuneChannel() { record("tuneChannel", arguments) }
    function getSortedLqa() { record("getSortedLqa", arguments) }
    function getRadioCaps() { record("getRadioCaps", arguments) }
    function getChannel() { record("getChannel", arguments) }
    function set_operator_channel_mute() { record("set_operator_channel_mute", arguments) }
    function showMessage() { record("showMessage", arguments) }
    function releaseAssets() { record("releaseAssets", arguments) }
    function acquireAssets() { record("acquireAssets", arguments) }
    function stream_open_device() { record("stream_open_device", arguments) }
    function stream_close_device() { record("stream_close_device", arguments) }
    function hold_ale_link_timeout() { record("hold_ale_link_timeout", arguments) }
    function resume_ale_link_timeout() { record("resume_ale_link_timeout", arguments) }
}
