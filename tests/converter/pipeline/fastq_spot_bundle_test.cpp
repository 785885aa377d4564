// FASTQ records of a bundle, the record window, file names. The members a bundle compresses
// to are checked on disk by the writer's tests.
#include "converter/pipeline/fastq_spot_bundle.h"

#include "converter/app/config.h"
#include "converter/pipeline/spot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Bases as letters ('N' a no-call), every call of the given quality.
void set_read(SpotRead& read, const std::string& bases, int quality, short x, short y)
{
    // Each call byte is quality × 4 + base code, with A, C, G, T as 0 to 3, and 0 marks a no-call.
    // For example, 'G' at quality 30 gives 122. Quality 30 prints as '?' and a no-call prints as
    // 'N' with '!'.
    std::vector<unsigned char> calls;
    for (char base : bases) {
        const int code = static_cast<int>(std::string("ACGT").find(base));
        calls.push_back(base == 'N' ? 0 : static_cast<unsigned char>(quality * 4 + code));
    }
    read.init(static_cast<int>(calls.size()), calls.data(), x, y);
}

class FastqSpotBundleTest : public ::testing::Test {
protected:
    FastqSpotBundleTest()
    {
        config.instrument_id = "INS";
        config.run_id = "7";
        config.flowcell_id = "FC1";
        config.num_reads = 2;
    }

    // Spots are held by unique_ptr so their addresses stay fixed while the vector grows, since the
    // bundle keeps raw pointers to them. Read 1 is always "A", and only read 2 varies.
    Spot& add_spot(const std::string& read2_bases, short x = 1, short y = 2, std::string umi = "")
    {
        auto& spot = *spots.emplace_back(std::make_unique<Spot>());
        spot.init(2);
        set_read(spot.reads[0], "A", 30, x, y);
        set_read(spot.reads[1], read2_bases, 30, x, y);
        spot.umi = std::move(umi);
        return spot;
    }

    // Formats every spot added so far as read 2 of lane 1, surface 1, tile 5.
    std::string format(FastqSpotBundle& bundle)
    {
        std::vector<Spot*> pointers;
        for (auto& spot : spots)
            pointers.push_back(spot.get());
        // Lane 1, surface 1, tile 5 and read 2. The tile tag pads the surface to two digits and
        // the tile to three, so these give "01005".
        bundle.set_spots(pointers, 1, 1, 5, 2);
        bundle.format();
        // Only the first formatted_size bytes of the buffer are the text.
        return std::string(bundle.formatted.data(), bundle.formatted_size);
    }

    Config config;
    std::vector<std::unique_ptr<Spot>> spots;
};

TEST_F(FastqSpotBundleTest, FormatsRecords)
{
    struct Case {
        std::string bases;
        short x, y;
        std::string umi;
        bool far_secondary;
        std::string expected;
    } cases[] = {
        {"ACGT", 1, 2, "", false, "@INS:7:FC1:1:01005:1:2 2:N:0\nACGT\n+\n????\n"},
        {"ACNT", -12, -32768, "TTAG", true, "@INS:7:FC1:1:01005:-12:-32768:TTAG 2:Y:0\nACNT\n+\n?\?!?\n"},
        {"", 300, 0, "", false, "@INS:7:FC1:1:01005:300:0 2:N:0\nN\n+\n!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        spots.clear();
        add_spot(c.bases, c.x, c.y, c.umi).reads[1].far_secondary = c.far_secondary;
        FastqSpotBundle bundle(config);
        EXPECT_EQ(format(bundle), c.expected);
        // Formatting leaves the bundle's first spot pointer null.
        EXPECT_EQ(bundle.spots.front(), nullptr);
    }
}

TEST_F(FastqSpotBundleTest, ConcatenatesRecordsAcrossBufferGrowth)
{
    std::string expected;
    // Reads of 0 to 199 bases over 3000 spots make hundreds of kilobytes of text, so the output
    // buffer must grow during one format call.
    for (int i = 0; i < 3000; ++i) {
        add_spot(std::string(static_cast<std::size_t>(i % 200), 'G'), static_cast<short>(i));
        expected += "@INS:7:FC1:1:01005:" + std::to_string(i) + ":2 2:N:0\n" +
                    std::string(static_cast<std::size_t>(i % 200), 'G') + "\n+\n" +
                    std::string(static_cast<std::size_t>(i % 200), '?') + "\n";
        // An empty read leaves the record ending "\n+\n\n". Its last 4 bytes are replaced with the
        // N/! form.
        if (i % 200 == 0)
            expected.replace(expected.size() - 4, 4, "N\n+\n!\n"); // empty read
    }
    FastqSpotBundle bundle(config);
    EXPECT_EQ(format(bundle), expected);
    // A pooled bundle reused for fewer spots formats only those.
    spots.resize(1);
    // resize(1) keeps spot 0, whose read is empty. After clear_spots, the reused bundle must print
    // just that one record.
    bundle.clear_spots();
    EXPECT_EQ(format(bundle), "@INS:7:FC1:1:01005:0:2 2:N:0\nN\n+\n!\n");
}

TEST_F(FastqSpotBundleTest, TileTagHasRoomForLargeNumbers)
{
    add_spot("A");
    FastqSpotBundle bundle(config);
    // Surface 123 and tile 45678 are wider than the padding, so they are written in full as
    // "12345678".
    bundle.set_spots({spots[0].get()}, 3, 123, 45678, 1);
    EXPECT_EQ(bundle.tile, "12345678");
    bundle.format();
    EXPECT_EQ(std::string(bundle.formatted.data(), bundle.formatted_size),
              "@INS:7:FC1:3:12345678:1:2 1:N:0\nA\n+\n?\n");
}

// The header without UMI is 29 bytes; a UMI of k letters adds k + 1, 490 bases add 984. A
// record longer than the window, between two short ones, is written whole.
TEST_F(FastqSpotBundleTest, RecordsLongerThanTheWindowAreWrittenWhole)
{
    const std::string bases(490, 'C');
    // Here the UMI-less record is 29 + 984 = 1013 bytes. A 10-letter UMI adds 11, reaching exactly
    // the 1024-byte window, and 11 letters go one byte past it. A 5000-letter instrument adds
    // 4997, giving 6010. A 2000-letter UMI adds 2001, giving 3014.
    struct Case {
        std::size_t umi;
        std::string instrument;
        std::size_t size;
    } cases[] = {
        {10, "INS", 1024},
        {11, "INS", 1025},
        {0, std::string(5000, 'I'), 6010},
        {2000, "INS", 3014},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umi);
        spots.clear();
        // The config is shared across cases, so each case sets its own instrument.
        config.instrument_id = c.instrument;
        const std::string umi(c.umi, 'A');
        const std::string head = "@" + c.instrument + ":7:FC1:1:01005:";
        const std::string shorter = head + "1:2 2:N:0\nG\n+\n?\n";
        const std::string longer =
            head + "1:2" + (umi.empty() ? "" : ":" + umi) + " 2:N:0\n" + bases + "\n+\n" + std::string(490, '?') + "\n";
        ASSERT_EQ(longer.size(), c.size);
        add_spot("G");
        add_spot(bases, 1, 2, umi);
        add_spot("G");
        FastqSpotBundle bundle(config);
        EXPECT_EQ(format(bundle), shorter + longer + shorter);
    }
}

// Labels come from the read roles: read 2 is Index1 and read 4 is Read2. Read 3 has no role, so it
// becomes "R3". MergeLanes drops the lane part. An empty sample adds no suffix, and control files
// carry no sample.
TEST_F(FastqSpotBundleTest, NamesFiles)
{
    config.R1_range.read = 1;
    config.I1_range.read = 2;
    config.R2_range.read = 4;
    struct Case {
        bool merge;
        int lane, read;
        std::string sample;
        std::string expected;
    } cases[] = {
        {false, 1, 1, "S7", "FC1_L01_Read1_Sample_Library_S7.fastq"},
        {false, 2, 2, "Undetermined", "FC1_L02_Index1_Sample_Library_Undetermined.fastq"},
        {false, 1, 4, "", "FC1_L01_Read2_Sample_Library.fastq"},
        {true, 2, 3, "S7", "FC1_R3_Sample_Library_S7.fastq"},
    };
    for (const Case& c : cases) {
        config.MergeLanes = c.merge;
        EXPECT_EQ(FastqSpotBundle::get_sample_fastq_filename(config, c.lane, c.read, c.sample), c.expected);
    }
    config.MergeLanes = false;
    EXPECT_EQ(FastqSpotBundle::get_control_fastq_filename(config, 1, 1), "FC1_L01_Read1_Control_Library.fastq");
    config.MergeLanes = true;
    EXPECT_EQ(FastqSpotBundle::get_control_fastq_filename(config, 2, 1), "FC1_Read1_Control_Library.fastq");
}

} // namespace
