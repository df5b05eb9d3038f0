// The shared base of the interface movies: a plain panel (frame, title bar with a close box, lines of text in the GUI
// font, clickable rows and buttons, an optional typed line) drawn in the movie's viewport, the table of calls a
// movie accepts, and its ready command on the first frame.
#pragma once

#include <string>
#include <vector>

#include "platform/movie/movie.h"

namespace flash_movies {

// Where a panel sits in its viewport: anchored to a side, offset from it, with a fixed width.
struct PanelPlace {
    int width;
    int anchorX;  // -1 left, 0 centre, 1 right
    int anchorY;  // -1 top, 0 middle, 1 bottom
    int offsetX, offsetY;
};

struct PanelButton {
    std::string label;
    std::string command;
    std::string argument;
};

// Caps on what a movie keeps from its host's calls.
constexpr size_t kMaxRows = 200;
constexpr size_t kMaxText = 512;

class PanelMovie : public movie::NativeMovie {
public:
    PanelMovie(const char* title, const PanelPlace& place, const char* const* paths, const char* readyCommand,
               const char* readyArgument);

    void Invoke(const std::string& path, const movie::MovieArgs& args) override;
    bool Call(const std::string& path, const movie::MovieArgs& args, std::string* result) override;
    bool HasPath(const std::string& path) override;
    bool Advance(float seconds) override;
    bool Display(int left, int top, int width, int height) override;
    void Message(int message, int a, int b, int c, int d) override;
    bool HitTest(int x, int y) override;

    // The panel's rectangle in viewport pixels for the last known viewport size.
    void PanelRect(int* x, int* y, int* width, int* height) const;
    void CloseBox(int* x, int* y, int* size) const;
    // Row i's and button i's rectangles (relative to the viewport); false past the end.
    bool RowRect(int index, int* x, int* y, int* width, int* height) const;
    bool ButtonRect(int index, int* x, int* y, int* width, int* height) const;
    const std::vector<std::string>& Rows() const { return rows_; }
    const std::vector<PanelButton>& Buttons() const { return buttons_; }
    int Selected() const { return selected_; }

protected:
    // A call the movie accepts (its path is in the table); the result text is optional.
    virtual void OnCall(const std::string& path, const movie::MovieArgs& args, std::string* result) = 0;
    // Rebuilds rows and buttons from the movie's state.
    virtual void Refresh() = 0;
    virtual void OnRowClick(int) {}
    // A typed line: shown as the last row when the movie takes text; Enter runs OnTypedLine.
    virtual bool TakesText() const { return false; }
    virtual void OnTypedLine(const std::string&) {}
    virtual void OnReset() {}
    // Whether the panel has anything to show: one that has not is neither drawn nor hit, so the pointer goes on
    // to what lies behind it.
    virtual bool Showing() const { return true; }

    // Wraps a text into rows no wider than the panel's text area.
    void AddWrapped(const std::string& text);
    void SetRows(std::vector<std::string> rows);
    void SetButtons(std::vector<PanelButton> buttons);
    void AddRow(const std::string& text);
    void SetTextColor(uint32_t argb) { textColor_ = argb; }
    const std::string& Typed() const { return typed_; }
    void ClearTyped() { typed_.clear(); }
    void Select(int row) { selected_ = row; }

    std::vector<std::string> rows_;

private:
    int LineHeight() const;
    int PanelHeight() const;
    bool Inside(int x, int y, int rx, int ry, int rw, int rh) const;

    std::string title_;
    PanelPlace place_;
    const char* const* paths_;
    std::string readyCommand_, readyArgument_;
    bool readySent_ = false;
    std::vector<PanelButton> buttons_;
    std::string typed_;
    int selected_ = -1;
    int viewWidth_ = 0, viewHeight_ = 0;
    uint32_t textColor_ = 0xFFFFFFFF;
    int pressed_ = -100;  // what the button press hit: -1 close box, 1000 + button, 2000 + row
};

// The interface movie names, each registered with the movie stand-in by RegisterInterfaceMovies.
extern const char* const kInterfaceMovieNames[];
extern const size_t kInterfaceMovieCount;
void RegisterInterfaceMovies();

// The text of an argument: its text, or its number in decimal.
std::string ArgText(const movie::MovieArgs& args, size_t index);
int ArgNumber(const movie::MovieArgs& args, size_t index);

}  // namespace flash_movies
