// The JSON line modemtool prints for a report: a valid document whatever
// the report's numbers hold.
#include "modem/tools/decoder_json.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <limits>

namespace tavrel {

// JSON has no spelling for NaN or infinity, so a number written raw would make the parser reject
// the whole line. One latitude, one longitude and one frequency carry the three non-finite values.
TEST(DecoderJson, NonFiniteNumbersAreWrittenAsNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    DecoderMsg m;
    m.set_type(DEC_CCIR_493_4);
    m.set_gps_lat(nan);
    m.set_gps_lon(inf);
    m.set_frequency(-inf);
    // The finite control: 12.5 is exact in binary, so it must come back equal.
    m.set_location_lat(12.5);
    const std::string line = modemtool::decoder_msg_json(m);
    rapidjson::Document d;
    d.Parse(line.c_str());
    ASSERT_FALSE(d.HasParseError()) << line;
    for (const char* key : {"gps_lat", "gps_lon", "frequency"}) {
        ASSERT_TRUE(d.HasMember(key)) << key;
        EXPECT_TRUE(d[key].IsNull()) << key;
    }
    EXPECT_EQ(d["location_lat"].GetDouble(), 12.5);
    EXPECT_EQ(d["type"].GetInt(), DEC_CCIR_493_4);
}

}  // namespace tavrel
