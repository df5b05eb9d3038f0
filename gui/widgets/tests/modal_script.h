// What the tests of modal runs share: the script a test's frame function plays, and the record of the answers a
// confirmation box gave its callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct Glyph;

namespace wtest {

// One scripted step of posted input per frame of the modal run; the dialog is alive while its run goes on.
struct ModalScript {
    std::vector<std::function<void()>> steps;
    size_t frames = 0;
    Glyph* dialog = nullptr;
};

// The buttons the confirmation boxes answered with, oldest first.
inline std::vector<uint32_t> g_confirmed;
inline void OnConfirm(Glyph*, uint32_t bit) {
    g_confirmed.push_back(bit);
}

}  // namespace wtest
