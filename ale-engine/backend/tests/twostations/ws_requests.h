// Requests an outside client makes of an engine over its websocket, as the
// front end makes them: shared by the engine programs' tests in this folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../test_support.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace backend_test {

// Sends a request and waits, `ms` at most, for the reply of the same type;
// its data ("" when none came, with a test failure).
template <class Msg>
std::string ws_request(ws_client& ws, int type, const Msg& m, int ms = wait_ms) {
    std::size_t before = 0;
    for (const auto& f : ws.frames()) before += f.type() == type;
    std::string data;
    m.SerializeToString(&data);
    ws.send(type, data);
    std::string reply;
    const bool got = eventually(
        [&] {
            std::size_t n = 0;
            for (const auto& f : ws.frames())
                if (f.type() == type && ++n > before) {
                    reply = f.data();
                    return true;
                }
            return false;
        },
        ms);
    EXPECT_TRUE(got) << "no reply to request " << type << " within " << ms << " ms";
    return reply;
}

// Changes one setting; a refusal fails the test.
inline void ws_setting(ws_client& ws, const std::string& name, const std::string& value) {
    SettingsDbCtrlMsg m;
    m.set_type(MOD_SETTING);
    m.set_config_name(name);
    m.set_config_value(value);
    SettingsDbCtrlMsg r;
    r.ParseFromString(ws_request(ws, MOD_SETTING, m));
    EXPECT_NE(r.type(), ERR) << name;
}

}  // namespace backend_test

}  // namespace tavrel
