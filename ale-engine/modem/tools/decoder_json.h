// DecoderMsg as one line of JSON: the one place where every decoder's
// reports become what modemtool decode prints. Keys are the DecoderMsg field
// names; fields at their zero value are left out, but for "type"; a number
// that is not finite is written as null, JSON having no NaN or infinity.
#pragma once

#include <string>

#include "decodermsg.pb.h"

namespace tavrel {

namespace modemtool {

std::string decoder_msg_json(const DecoderMsg& m);

}  // namespace modemtool

}  // namespace tavrel
