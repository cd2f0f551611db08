// The dBase tool's CSV: the block reader and writer against the
// record-at-a-time ones, on the inputs where block edges could split a quote,
// a doubled quote or a CRLF, and the reading rules both share.

#include "tools/querbit-dbf/Csv.h"

#include "platform/core/Exception.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using TRecords = std::vector<std::vector<std::string>>;

// Every record, and whether the reader refused the input at its end.
struct TRead {
    TRecords Records;
    bool Refused = false;
    bool operator==(const TRead&) const = default;
};

TRead ReadOneByOne(const std::string& text) {
    std::istringstream in(text);
    TRead read;
    try {
        while (auto record = ReadCsvRecord(in))
            read.Records.push_back(*record);
    } catch (const Exception&) {
        read.Refused = true;
    }
    return read;
}

TRead ReadInBlocks(const std::string& text, std::size_t blockSize) {
    std::istringstream in(text);
    TCsvReader reader(in, blockSize);
    TRead read;
    std::vector<std::string> record;
    try {
        while (reader.Next(record))
            read.Records.push_back(record);
    } catch (const Exception&) {
        read.Refused = true;
    }
    return read;
}

const char* const Inputs[] = {
    "",
    "\r\n",
    "a,b\r\n1,2\r\n",
    "a,b\n1,2",
    "a\rb\r\r\n",
    "\"a,b\",\"c\"\"d\",\"\"\r\n",
    "\"line\r\nbreak\",x\n\"\"\"\"\n",
    "x\"y,\"q\"tail,\"q\"\"\r\n",
    "a,,\r\n,\r\n\r\n,,,\n",
    "\"never closed,a\r\nb",
    "\"",
    "\xD0\x81\xD0\xB6,\"\xE2\x82\xAC,\"\r\n",
    "long field 0123456789 0123456789,\"long quoted 0123456789 \"\"0123456789\"\"\"\r\nend",
};

TEST(CsvTest, TheBlockReaderReadsAsTheRecordReaderAtEveryBlockSize) {
    for (const char* input : Inputs) {
        SCOPED_TRACE(::testing::PrintToString(std::string(input)));
        const TRead expected = ReadOneByOne(input);
        for (std::size_t block : {1, 2, 3, 5, 8, 1 << 20})
            EXPECT_EQ(ReadInBlocks(input, block), expected) << "block " << block;
    }
}

TEST(CsvTest, ReadsQuotesLineEndsAndEmptyFieldsByTheRules) {
    struct TCase {
        const char* Input;
        TRecords Records;
    };
    const TCase cases[] = {
        {"a,\"b,c\",\"d\"\"e\"\r\n", {{"a", "b,c", "d\"e"}}},
        {"a\nb\rc\r\n", {{"a"}, {"b"}, {"c"}}},
        {"\"x\r\ny\",\r\n", {{"x\r\ny", ""}}},
        // A quote after the field started is a character; so is one after
        // the closing quote, and the text after it.
        {"ab\"c,\"q\"r\"s\n", {{"ab\"c", "qr\"s"}}},
        {",\n\n", {{"", ""}, {""}}},
        {"last", {{"last"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.Input)));
        EXPECT_EQ(ReadInBlocks(c.Input, 2), (TRead{c.Records, false}));
    }
    EXPECT_TRUE(ReadInBlocks("a\r\n\"open\r\n", 4).Refused);
}

TEST(CsvTest, TheBlockWriterWritesAsTheRecordWriter) {
    const TRecords records = {
        {"plain", "", "with,comma", "with\"quote", "cr\rlf\n", "\xD0\xB6"},
        {""},
        {"\"", ",", "0123456789abcdef0123456789"},
    };
    std::ostringstream one;
    for (const auto& r : records)
        WriteCsvRecord(one, r);
    for (std::size_t block : {1, 7, 1 << 20}) {
        std::ostringstream out;
        TCsvWriter writer(out, block);
        for (const auto& r : records)
            writer.Write(r);
        writer.Flush();
        EXPECT_EQ(out.str(), one.str()) << "block " << block;
        EXPECT_EQ(ReadOneByOne(out.str()).Records, records);
    }
}

} // namespace
