// DecoderMsg as one line of JSON: the one place where every decoder's
// reports become what modemtool decode prints. Keys are the DecoderMsg field
// names; fields at their zero value are left out, but for "type".
#pragma once

#include <string>

#include "decodermsg.pb.h"

namespace tavrel {

namespace modemtool {

std::string decoder_msg_json(const DecoderMsg& m);

}  // namespace modemtool

}  // namespace tavrel
