// Text files held in memory for the lexer, so the definition-file tests need no disk.
#pragma once

#include <map>
#include <string>

#include "core/lexer.h"

namespace lighttest {

// Serves named strings to the lexer as sources: a test fills the one static map, and OpenMemory
// looks a path up there and returns a new source with its own copy of the text and its own read
// position.
inline std::map<std::string, std::string>& Files() {
    static std::map<std::string, std::string> files;
    return files;
}

class MemorySource : public LexSource {
public:
    explicit MemorySource(std::string data) : data_(std::move(data)) {}
    int Read(void* buffer, int size) override {
        // A request past the end is cut to what is left, so at the end Read returns 0.
        const size_t n = std::min(size_t(size), data_.size() - pos_);
        data_.copy(static_cast<char*>(buffer), n, pos_);
        pos_ += n;
        return int(n);
    }
    bool AtEnd() override { return pos_ >= data_.size(); }
    bool Rewind() override {
        pos_ = 0;
        return true;
    }
    int32_t Size() override { return int32_t(data_.size()); }

private:
    std::string data_;
    size_t pos_ = 0;
};

inline LexSource* OpenMemory(VFDIR*, const char* path) {
    auto it = Files().find(path);
    return it == Files().end() ? nullptr : new MemorySource(it->second);
}

}  // namespace lighttest
