// The mini-games' sample files: song, music, pictures and menu sounds, all made by code.
#include "tools/sample_data/sample_minigames.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/image_builders.h"
#include "tools/song_writer.h"

namespace sample_data {
namespace {

using Texels = std::vector<uint8_t>;

// Blue, green, red, alpha texels of a width x height picture, rows top first, from a colour function.
template <typename Fn>
Texels Paint(int width, int height, Fn colour) {
    Texels t(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t argb = colour(x, y);
            uint8_t* p = &t[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(argb);
            p[1] = uint8_t(argb >> 8);
            p[2] = uint8_t(argb >> 16);
            p[3] = uint8_t(argb >> 24);
        }
    return t;
}

std::vector<uint8_t> Dds(int width, int height, uint32_t top, uint32_t bottom) {
    auto mix = [&](int shift, int y) {
        const int a = int((top >> shift) & 255), b = int((bottom >> shift) & 255);
        return uint32_t(a + (b - a) * y / (height - 1)) << shift;
    };
    return tools::MakeDdsArgb(width, height, false, Paint(width, height, [&](int x, int y) {
                                  const bool frame = x < 3 || y < 3 || x >= width - 3 || y >= height - 3;
                                  return frame ? 0xFFE0E0E0u : 0xFF000000u | mix(16, y) | mix(8, y) | mix(0, y);
                              }));
}

// A white arrow on a transparent 64 x 64 square pointing along (dx, dy): a triangle head and a shaft.
std::vector<uint8_t> Arrow(int dx, int dy) {
    constexpr int kSide = 64;
    Texels t = Paint(kSide, kSide, [&](int x, int y) {
        // Turn the point into the frame of an arrow pointing up.
        const int cx = x - kSide / 2, cy = y - kSide / 2;
        int u = cx, v = cy;  // up
        if (dx > 0)
            u = cy, v = -cx;
        else if (dx < 0)
            u = -cy, v = cx;
        else if (dy > 0)
            u = -cx, v = -cy;
        const bool head = v >= -28 && v <= 0 && std::abs(u) <= (v + 28);
        const bool shaft = v > 0 && v <= 26 && std::abs(u) <= 8;
        if (!head && !shaft)
            return 0u;
        const bool edge = (head && std::abs(u) >= v + 25) || (shaft && (std::abs(u) >= 6 || v >= 24));
        return edge ? 0xFF404040u : 0xFFFFFFFFu;
    });
    return tools::MakeTga(2, 32, kSide, kSide, true, t);
}

// A judgement: a rounded bar of the colour, 128 x 32.
std::vector<uint8_t> Judgement(uint32_t rgb) {
    return tools::MakeTga(2, 32, 128, 32, true, Paint(128, 32, [&](int x, int y) {
                              const bool inside = x >= 4 && x < 124 && y >= 4 && y < 28;
                              return inside ? 0xFF000000u | rgb : 0u;
                          }));
}

// A 16-bit mono PCM RIFF WAV of a short tone.
std::vector<uint8_t> Beep(int hz, int ms) {
    constexpr int kRate = 22050;
    const int samples = kRate * ms / 1000;
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(uint32_t(36 + samples * 2));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(uint32_t(samples * 2));
    for (int i = 0; i < samples; ++i) {
        const double fade = 1.0 - double(i) / samples;
        u16(uint16_t(int16_t(6000.0 * fade * std::sin(2.0 * 3.14159265 * hz * i / kRate))));
    }
    return out;
}

std::vector<uint8_t> DanceSong() {
    songwriter::Song song;
    song.tempoWord = songwriter::DanceTempo(kDanceSongTempo);
    const int kLanes[] = {8, 4, 2, 1, 10, 5, 9, 6};
    for (int track = 0; track < 4; ++track) {
        // Harder tracks step faster: every 1000, 750, 500 and 375 ms.
        const int every = 1000 - 250 * track + (track == 3 ? 125 : 0);
        for (int t = 2000, i = 0; t < (kDanceSongSeconds - 1) * 1000; t += every, ++i)
            song.tracks[track].push_back({kLanes[(i + track) % (track < 2 ? 4 : 8)], t, 0});
    }
    return songwriter::WriteSong(song);
}

}  // namespace

std::vector<uint8_t> EncodeOggTrack(int seconds) {
    constexpr int kRate = 22050;
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, kRate, 0.0f) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 117);
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    auto put = [&](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    while (ogg_stream_flush(&stream, &page))
        put(page);
    const int total = kRate * seconds;
    constexpr int kChunk = 1024;
    bool ended = false;
    for (int at = 0; !ended;) {
        const int n = std::min(kChunk, total - at);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i) {
                const int s = at + i;
                const int inBeat = s % (kRate / 2);
                const double click = inBeat < 400 ? 0.5 * (1.0 - inBeat / 400.0) : 0.0;
                buffer[0][i] = float(0.05 * std::sin(2.0 * 3.14159265 * 220.0 * s / kRate) + click);
            }
            vorbis_analysis_wrote(&dsp, n);
            at += n;
        } else {
            vorbis_analysis_wrote(&dsp, 0);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                    put(page);
                if (packet.e_o_s)
                    ended = true;
            }
        }
    }
    while (ogg_stream_flush(&stream, &page))
        put(page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::map<std::string, std::vector<uint8_t>> MiniGameFiles() {
    std::map<std::string, std::vector<uint8_t>> files;
    const std::string song = kDanceSongFolder;
    files[song + "\\song.dat"] = DanceSong();
    files[song + "\\song.ogg"] = EncodeOggTrack(kDanceSongSeconds);
    files["dance\\start.dds"] = Dds(256, 256, 0xFF301060u, 0xFFC040A0u);
    files["dance\\songs.dds"] = Dds(256, 256, 0xFF103060u, 0xFF40A0C0u);
    files["dance\\difficulty.dds"] = Dds(256, 256, 0xFF104030u, 0xFF40C080u);
    files["dance\\score.dds"] = Dds(256, 256, 0xFF402010u, 0xFFC08040u);
    const uint32_t backgrounds[4][2] = {
        {0xFF200830u, 0xFF6020A0u}, {0xFF082030u, 0xFF2080A0u}, {0xFF302008u, 0xFFA08020u}, {0xFF083008u, 0xFF20A040u}};
    for (int i = 0; i < 4; ++i)
        files["dance\\background" + std::to_string(i) + ".dds"] = Dds(64, 64, backgrounds[i][0], backgrounds[i][1]);
    files["dance\\left.tga"] = Arrow(-1, 0);
    files["dance\\down.tga"] = Arrow(0, 1);
    files["dance\\up.tga"] = Arrow(0, -1);
    files["dance\\right.tga"] = Arrow(1, 0);
    files["dance\\miss.tga"] = Judgement(0xC02020u);
    files["dance\\perfect.tga"] = Judgement(0x20C0F0u);
    files["dance\\great.tga"] = Judgement(0x20C040u);
    files["dance\\bravo.tga"] = Judgement(0xF0C020u);
    files["guitar\\select.wav"] = Beep(880, 120);
    files["guitar\\up.wav"] = Beep(660, 60);
    files["guitar\\down.wav"] = Beep(440, 60);
    return files;
}

}  // namespace sample_data
