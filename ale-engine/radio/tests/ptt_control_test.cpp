// The auxiliary PTT port on its own, on the fake line: which selections
// open the port, and what a port that cannot open reports.
#include "radio/ptt_control.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tavrel {

using namespace radio_test;

// Each row gets a new line and a new PttControl, so no state carries over from one selection to
// the next. Selecting None or a type such as VOX or CAT succeeds with 0 and never touches the
// line.
TEST(PttControl, SelectionOpensOnlyANamedPortOfALineType) {
    struct row {
        const char* name;
        PttControlType type;
        bool fail_open;
        int result;
        std::vector<std::string> calls;
        std::vector<std::string> reports;
    };
    const std::string open_failed = "serial error during open";
    // Both lines go low straight after the open, so a newly selected port starts unkeyed whichever
    // line its type uses.
    const std::vector<std::string> opened = {"configure /dev/ttyAUX 9600 one none", "open",
                                             "DTR low", "RTS low"};
    const row rows[] = {
        {"None", AuxRTS, false, 0, {}, {}},
        {"/dev/ttyAUX", VOX, false, 0, {}, {}},
        {"/dev/ttyAUX", CAT, false, 0, {}, {}},
        {"", RTS, false, -1, {}, {}},
        {"", DTR, false, -1, {}, {}},
        {"/dev/ttyAUX", AuxDTR, false, 0, opened, {}},
        {"/dev/ttyAUX", RTS, false, 0, opened, {}},
        // An open that throws is reported, and so is the port left closed.
        {"", AuxRTS, true, -1, {"configure  9600 one none", "open"}, {open_failed, open_failed}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.type));
        auto line = std::make_unique<fake_line>();
        // Taken before the move below, which leaves line null; the recorder is the test's only way
        // to the fake afterwards.
        auto rec = line->rec;
        rec->fail_open = r.fail_open;
        // Declared before p because the callback holds a reference to it, and p is destroyed
        // first.
        std::vector<std::string> reports;
        PttControl p(std::move(line), [&](ErrorType t, const std::string& text) {
            EXPECT_EQ(t, ERROR_PTT_PORT);
            reports.push_back(text);
        });
        EXPECT_EQ(p.changePttSerialDevice(r.name, r.type), r.result);
        EXPECT_EQ(rec->take(), r.calls);
        EXPECT_EQ(reports, r.reports);
        // Name and type are stored even when the selection returns -1.
        EXPECT_EQ(p.device(), r.name);
        EXPECT_EQ(p.type(), r.type);
    }
}

// Keying needs the open port; a line that fails reports which line.
TEST(PttControl, KeyingRaisesTheLineOfItsType) {
    auto line = std::make_unique<fake_line>();
    auto rec = line->rec;
    std::vector<std::string> reports;
    PttControl p(std::move(line),
                 [&](ErrorType, const std::string& text) { reports.push_back(text); });
    // Fails without a report: the list compared below holds only the two later failures.
    EXPECT_EQ(p.onSetPttOn(), -1);  // never opened
    ASSERT_EQ(p.changePttSerialDevice("/dev/ttyAUX", AuxRTS), 0);
    // Drops the calls made by opening, so the next check sees the keying alone.
    rec->take();
    EXPECT_EQ(p.onSetPttOn(), 0);
    EXPECT_EQ(p.onSetPttOff(), 0);
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"RTS high", "RTS low"}));
    rec->fail_lines = true;
    EXPECT_EQ(p.onSetPttOn(), -1);
    // Here the port opens but lowering its lines fails, which fails the whole selection with a
    // text naming both lines.
    ASSERT_EQ(p.changePttSerialDevice("/dev/ttyAUX", AuxDTR), -1);
    EXPECT_EQ(reports, (std::vector<std::string>{"serial error during setRTS",
                                                 "serial error during setRTS/DTR"}));
    // The lines must work again for the port to open, so that the next failure comes from unkeying
    // alone.
    rec->fail_lines = false;
    ASSERT_EQ(p.changePttSerialDevice("/dev/ttyAUX", AuxDTR), 0);
    rec->fail_lines = true;
    EXPECT_EQ(p.onSetPttOff(), -1);
    EXPECT_EQ(reports.back(), "serial error during setDTR");
}

}  // namespace tavrel
