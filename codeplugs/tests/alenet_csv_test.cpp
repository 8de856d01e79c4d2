// ALE-net CSV files: the fixture table (valid nets, every invalid rule,
// reader failures), the delimiter as Python's csv sniffer sees it, and the
// address character set.
#include "codeplugs/alenet_csv.h"

#include <string>

#include "codeplugs_test_support.h"

namespace tavrel {
namespace {

std::string csv(const std::string& name) { return cptest::data_file("csv/" + name); }

const std::string kHead = "VALID NET:\n\tSLOT\t\tADDRESS\n";

TEST(AleNetCsv, FixtureTable) {
    struct Case {
        const char* file;
        int rc;
        const char* out;     // the member list when valid
        std::string result;  // the whole result, or its beginning for reader failures
        bool prefix = false;
    } cases[] = {
        {"sorted.csv", 0, "AAA,BBB,CCC", kHead + "\t1\t\tAAA\n\t2\t\tBBB\n\t3\t\tCCC\n"},
        {"thirtytwo.csv", 0, "K1A,K2B,K3C,K4D",
         kHead + "\t1\t\tK1A\n\t2\t\tK2B\n\t3\t\tK3C\n\t4\t\tK4D\n"},
        {"lower.csv", 0, "ABC12,@?9", kHead + "\t1\t\tABC12\n\t2\t\t@?9\n"},
        {"header_only.csv", 0, "", kHead},
        {"bom.csv", 0, "K1ABC,W2XYZ", kHead + "\t1\t\tK1ABC\n\t2\t\tW2XYZ\n"},
        {"semicolon.csv", 0, "K1ABC,W2XYZ", kHead + "\t1\t\tK1ABC\n\t2\t\tW2XYZ\n"},
        {"extra_columns.csv", 0, "A1,B2", kHead + "\t1\t\tA1\n\t2\t\tB2\n"},
        {"quoted.csv", 0, "K1A,K2B", kHead + "\t1\t\tK1A\n\t2\t\tK2B\n"},
        {"gap.csv", -1, "",
         "INVALID: must be a contiguous set of assigned slots (no empty slots)\n"},
        // Members are stored by position: slots that do not run 1, 2, 3 ...
        // would put a member in another slot than the file's.
        {"slot_gap.csv", -1, "", "INVALID: slot 3 follows slot 1; slot 2 is missing\n"},
        {"slot_twice.csv", -1, "", "INVALID: slot 1 is given more than once\n"},
        {"first_slot.csv", -1, "", "INVALID: the first slot is 2; slots begin at 1\n"},
        {"slot0.csv", -1, "", "INVALID: slot numbers must be 1 or greater\n"},
        {"negative.csv", -1, "", "INVALID: slot numbers must be 1 or greater\n"},
        {"slot33.csv", -1, "", "INVALID: maximum slot number is 32\n"},
        {"space.csv", -1, "", "INVALID MIL-STD-188-141B ADDRESS CHARACTER in AB C slot number 1\n"},
        {"hyphen.csv", -1, "",
         "INVALID MIL-STD-188-141B ADDRESS CHARACTER in AB-C slot number 2\n"},
        {"nonascii.csv", -1, "",
         "INVALID MIL-STD-188-141B ADDRESS CHARACTER in \xC3\xA4"
         "B1 slot number 1\n"},
        {"missing_column.csv", -1, "",
         "failed to open / parse the file: Missing column \"Address\"", true},
        {"fraction.csv", -1, "",
         "failed to open / parse the file: the slot number \"1.5\" in line 2 is not", true},
        {"empty_slot.csv", -1, "",
         "failed to open / parse the file: the slot number \"\" in line 2 is empty\n"},
        {"absent.csv", -1, "", "failed to open / parse the file: cannot open file", true},
        // A NUL would end an address early, or repeat the row before it.
        {"nul_address.csv", -1, "", "failed to open / parse the file: a NUL byte in line 2\n"},
        {"nul_line.csv", -1, "", "failed to open / parse the file: a NUL byte in line 3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string out = "untouched", result;
        EXPECT_EQ(readAndValidateAleNetCsv(csv(c.file), out, result), c.rc);
        EXPECT_EQ(out, c.rc == 0 ? std::string(c.out) : "untouched");
        if (c.prefix) {
            EXPECT_EQ(result.compare(0, c.result.size(), c.result), 0) << result;
            EXPECT_EQ(result.back(), '\n');
            EXPECT_EQ(result.find('\n'), result.size() - 1);
        } else {
            EXPECT_EQ(result, c.result);
        }
    }
}

// The delimiter we pick is the one Python's csv sniffer names.
TEST(AleNetCsv, DelimiterAgreesWithPythonsSniffer) {
    for (const char* f : {"sorted.csv", "semicolon.csv", "bom.csv", "extra_columns.csv",
                          "quoted.csv", "missing_column.csv"}) {
        SCOPED_TRACE(f);
        auto r = cptest::run(std::string(TAVREL_PYTHON3) +
                             " -c 'import csv,sys; "
                             "print(csv.Sniffer().sniff(open(sys.argv[1], encoding=\"utf-8-sig\")"
                             ".read()).delimiter, end=\"\")' '" +
                             csv(f) + "'");
        ASSERT_EQ(r.second, 0) << r.first;
        EXPECT_EQ(std::string(1, guess_csv_delimiter(csv(f))), r.first);
    }
}

// What is no small regular file is refused before it is parsed, and the
// delimiter guess reads a bounded beginning (a 10 MB line, /dev/zero).
TEST(AleNetCsv, HugeFilesAndDevicesAreRefusedUnread) {
    cptest::temp_dir dir;
    const std::string big = dir.file("big.csv");
    cptest::write_text(big, "Slot Number;Address\n1;" + std::string(10u << 20, 'A') + "\n");
    std::string out = "untouched", result;
    EXPECT_EQ(readAndValidateAleNetCsv(big, out, result), -1);
    EXPECT_EQ(result.rfind("failed to open / parse the file: larger than 4194304 bytes", 0), 0u)
        << result;
    EXPECT_EQ(guess_csv_delimiter(big), ';');
    EXPECT_EQ(readAndValidateAleNetCsv("/dev/zero", out, result), -1);
    EXPECT_EQ(result, "failed to open / parse the file: cannot open file \"/dev/zero\"\n");
    EXPECT_EQ(guess_csv_delimiter("/dev/zero"), ',');
    EXPECT_EQ(out, "untouched");
}

// A named pipe is no file: it is refused at once, never waited on for a
// writer (on the GUI thread that wait would never end).
TEST(AleNetCsv, NamedPipesAreRefusedWithoutWaiting) {
    cptest::temp_dir dir;
    const std::string fifo = dir.file("net.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string out = "untouched", result;
    EXPECT_EQ(readAndValidateAleNetCsv(fifo, out, result), -1);
    EXPECT_EQ(result, "failed to open / parse the file: cannot open file \"" + fifo + "\"\n");
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(guess_csv_delimiter(fifo), ',');
}

TEST(AleNetCsv, AddressCharacterSet) {
    std::string accepted;
    for (int c = 0; c < 256; ++c)
        if (char_validate38(static_cast<char>(c))) accepted += static_cast<char>(c);
    EXPECT_EQ(accepted, "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

}  // namespace
}  // namespace tavrel
