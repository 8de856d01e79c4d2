// What the audio-sink handling and the timer pass will do is theirs to add;
// until then the thread bodies hand their work here. Nothing is acted on:
// audio-sink events are consumed and dropped, a timer pass tests nothing.
#include "bus/log.h"
#include "controlmsg.pb.h"
#include "link/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

void linkcontroller::sink_event_handler(const AudioControlMsg& msg) { (void)msg; }

void linkcontroller::timer_pass() {}

int linkcontroller::ale_sound_lbt() { return -1; }

}  // namespace tavrel
