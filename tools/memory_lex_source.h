// Text held in memory as a lexer source, for the tests and fuzz targets that serve files to the lexer without a disk.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "core/lexer.h"

namespace tools {

class MemoryLexSource : public LexSource {
public:
    explicit MemoryLexSource(std::string text) : text_(std::move(text)) {}
    int Read(void* buffer, int size) override {
        const size_t n = std::min(size_t(std::max(size, 0)), text_.size() - at_);
        std::memcpy(buffer, text_.data() + at_, n);
        at_ += n;
        return int(n);
    }
    bool AtEnd() override { return at_ >= text_.size(); }
    bool Rewind() override {
        at_ = 0;
        return true;
    }
    int32_t Size() override { return int32_t(text_.size()); }

private:
    std::string text_;
    size_t at_ = 0;
};

}  // namespace tools
