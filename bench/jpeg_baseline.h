// The baseline of the benchmarks that show Motion JPEG frames: libjpeg alone decoding each JPEG in turn into a
// blue-green-red picture, bottom row first (the shape the AVI reader hands on), nothing else.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

inline void DecodeJpegsAlone(benchmark::State& state, const std::vector<std::vector<uint8_t>>& jpegs, int width,
                             int height) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
    size_t frame = 0;
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        const std::vector<uint8_t>& jpeg = jpegs[frame];
        jpeg_mem_src(&d, jpeg.data(), jpeg.size());
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &out[size_t(d.output_height - 1 - d.output_scanline) * size_t(width) * 3];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(out.data());
        frame = (frame + 1) % jpegs.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
