// LoadedFile: one file read whole into memory through the file layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VFDIR;
struct VFFILE;

class LoadedFile {
public:
    // Opens the path with VF_Open (dir, path, "rb") and loads it at once when the open succeeded. Loaded means
    // non-empty bytes; a file that came out empty counts as not loaded.
    LoadedFile(VFDIR* dir, const std::string& path);
    // Closes the file when it is still open.
    ~LoadedFile();
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;

    // Reads the whole open file into the bytes and closes it. False without an open file, for an empty or
    // unmeasurable file, or for a short read (the bytes are then empty); in those cases the file stays open.
    bool Load();
    // The file's length: seeks to its end, takes the position and seeks back to the start (-1 when unknown).
    int32_t GetFileSize();

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    // The file still being read, or null once the load finished (or the open failed).
    VFFILE* File() const { return file_; }

private:
    std::vector<uint8_t> bytes_;
    VFFILE* file_ = nullptr;
    uint32_t size_ = 0;
};
