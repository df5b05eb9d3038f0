// The song file reader against files from the song writer, cut, over-long and malformed.
#include <gtest/gtest.h>

#include "tools/song_writer.h"
#include "ui/lobby/song_file.h"

namespace {

using minigame::ReadSongFile;
using minigame::SongFile;
using minigame::SongKind;

// The starting song for several tests, which change one part of it and leave the rest. Each note
// is lane, time, length, so {1, 1500, 250} is lane 1 at time 1500 with length 250. Each tempo
// entry ends in its beat length.
songwriter::Song GuitarSong() {
    songwriter::Song s;
    s.guitar = true;
    s.tempoWord = 1500;
    s.tracks[0] = {{0, 1000, 0}, {1, 1500, 250}};
    s.tracks[3] = {{4, 2000, 500}};
    s.lines = {0, 500, 1000};
    s.tempos = {{0, 500.0f}, {4000, 400.0f}};
    return s;
}

TEST(SongFileTest, ReadsWhatTheWriterWrote) {
    songwriter::Song dance;
    dance.tempoWord = songwriter::DanceTempo(120.0f);
    dance.tracks[1] = {{3, 1000, 0}, {8, 1250, 0}};
    const std::vector<uint8_t> bytes = songwriter::WriteSong(dance);
    SongFile f;
    ASSERT_TRUE(ReadSongFile(bytes.data(), bytes.size(), SongKind::kDance, &f));
    EXPECT_FLOAT_EQ(f.Tempo(), 120.0f);
    ASSERT_EQ(f.tracks[1].size(), 2u);
    EXPECT_EQ(f.tracks[1][1].lane, 8);
    EXPECT_EQ(f.tracks[1][1].time, 1250);
    EXPECT_TRUE(f.tracks[0].empty());
    // LargestTrack() gives the note count of the fullest track, not its index: track 1 holds two
    // notes and the rest none.
    EXPECT_EQ(f.LargestTrack(), 2u);

    const std::vector<uint8_t> guitar = songwriter::WriteSong(GuitarSong());
    // The same SongFile is filled a second time, so the guitar's data has to replace the dance's:
    // track 0 was empty a moment ago and now needs its two notes.
    ASSERT_TRUE(ReadSongFile(guitar.data(), guitar.size(), SongKind::kGuitar, &f));
    EXPECT_EQ(f.BoardUnit(), 1500);
    EXPECT_EQ(f.tracks[0][1].length, 250);
    EXPECT_EQ(f.tracks[3][0].lane, 4);
    EXPECT_EQ(f.lines, (std::vector<int32_t>{0, 500, 1000}));
    ASSERT_EQ(f.tempos.size(), 2u);
    EXPECT_FLOAT_EQ(f.tempos[1].beatLength, 400.0f);
}

TEST(SongFileTest, ACutFileLeavesTheSongWithoutNotes) {
    for (SongKind kind : {SongKind::kDance, SongKind::kGuitar}) {
        songwriter::Song s = GuitarSong();
        s.guitar = kind == SongKind::kGuitar;
        const std::vector<uint8_t> bytes = songwriter::WriteSong(s);
        // Every length from 0 to one byte short is tried; the full length is left out because it
        // would read correctly.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            SongFile f;
            EXPECT_FALSE(ReadSongFile(bytes.data(), cut, kind, &f)) << cut;
            // A cut late in the file comes after whole tracks that could already be read, and
            // those must be dropped too.
            EXPECT_EQ(f.LargestTrack(), 0u) << cut;
            EXPECT_TRUE(f.lines.empty() && f.tempos.empty()) << cut;
        }
    }
}

TEST(SongFileTest, CountsAreCheckedAndCapped) {
    // A count that the bytes cannot hold, and a negative one, are refused without reading on.
    for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu, 3u}) {
        std::vector<uint8_t> bytes = {0, 0, 0xF0, 0x42};
        // The count goes in low byte first, straight after the four bytes of the tempo word.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(count >> (8 * i)));
        bytes.resize(bytes.size() + 24);  // two notes' worth
        SongFile f;
        EXPECT_FALSE(ReadSongFile(bytes.data(), bytes.size(), SongKind::kDance, &f)) << count;
        EXPECT_EQ(f.LargestTrack(), 0u);
    }
    // A track above the cap keeps its first 65,536 notes and the file reads on past the rest.
    songwriter::Song big;
    big.tracks[0].resize(size_t(minigame::kMaxSongNotes) + 3, {1, 0, 0});
    // This note lies behind the three surplus notes of track 0. If the reader stopped at the cap
    // without stepping over them, track 2 would start at the wrong byte and the time 77 would not
    // come back.
    big.tracks[2] = {{2, 77, 0}};
    const std::vector<uint8_t> bytes = songwriter::WriteSong(big);
    SongFile f;
    ASSERT_TRUE(ReadSongFile(bytes.data(), bytes.size(), SongKind::kDance, &f));
    EXPECT_EQ(f.tracks[0].size(), size_t(minigame::kMaxSongNotes));
    ASSERT_EQ(f.tracks[2].size(), 1u);
    EXPECT_EQ(f.tracks[2][0].time, 77);
    // The guitar's lines are capped the same way.
    songwriter::Song lines = GuitarSong();
    lines.lines.assign(size_t(minigame::kMaxSongLines) + 5, 9);
    const std::vector<uint8_t> g = songwriter::WriteSong(lines);
    ASSERT_TRUE(ReadSongFile(g.data(), g.size(), SongKind::kGuitar, &f));
    EXPECT_EQ(f.lines.size(), size_t(minigame::kMaxSongLines));
    EXPECT_EQ(f.tempos.size(), 2u);
}

TEST(SongFileTest, AGuitarFileWithoutATempoMapHasNoNotes) {
    songwriter::Song s = GuitarSong();
    s.tempos.clear();
    const std::vector<uint8_t> bytes = songwriter::WriteSong(s);
    SongFile f;
    EXPECT_FALSE(ReadSongFile(bytes.data(), bytes.size(), SongKind::kGuitar, &f));
    EXPECT_EQ(f.LargestTrack(), 0u);
    EXPECT_EQ(f.BoardUnit(), 1500);  // the tempo word was read
}

}  // namespace
