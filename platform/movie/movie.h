// The movie player as the client's screens use it, in its smallest form: a movie opens by name only when a native
// movie (code of our own that plays its part) is registered under that name; no movie file is read. Calls into a
// movie ("_root.SetConfig" with a format such as "%s%d") become typed argument lists handed to the native movie,
// which may answer and send commands back through the command handler given at open. A movie is also advanced,
// drawn into its viewport, fed pointer, key and control messages, hit-tested, and keeps "_global." variables. The
// recording backend keeps one line per call, variable and command for tests. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace movie {

// One argument of a call: a string ("%s") or an integer ("%d").
struct MovieValue {
    bool isNumber = false;
    int32_t number = 0;
    std::string text;
};
using MovieArgs = std::vector<MovieValue>;

// A movie's commands to its host: command and argument (the argument may be empty).
using CommandHandler = void (*)(void* context, const char* command, const char* argument);

class Movie;
Movie* OpenMovie(const std::string& name, CommandHandler handler, void* context);

// Messages a host sends a movie (numbers as the Flash layer's providers get them).
enum MovieMessage : int {
    kMoviePointerMove = 0,  // a = 0, b = x, c = y (movie-relative)
    kMovieButtonDown = 1,   // a = button, b = x, c = y
    kMovieButtonUp = 2,     // a = button, b = x, c = y
    kMovieKeyDown = 3,      // a = virtual key, b = scan code
    kMovieKeyUp = 4,
    kMovieReset = 5,  // back to the start, stopped
    kMoviePause = 6,
    kMovieResume = 7,
    kMovieCustom = 8,  // a..d the host's data
};

// The code behind a movie name. SendCommand reaches the host's command handler. Everything but Invoke has a
// default: nothing to advance or draw, messages ignored, the whole viewport hit, every path answered.
class NativeMovie {
public:
    virtual ~NativeMovie() = default;
    virtual void Invoke(const std::string& path, const MovieArgs& args) = 0;
    // A call with a text result; false when the movie has no such function. By default: Invoke, empty result.
    virtual bool Call(const std::string& path, const MovieArgs& args, std::string* result);
    virtual bool HasPath(const std::string& path);
    // True when the movie changed (it then wants drawing).
    virtual bool Advance(float seconds);
    // Draws into the screen rectangle; true when it drew.
    virtual bool Display(int left, int top, int width, int height);
    virtual void Message(int message, int a, int b, int c, int d);
    virtual bool HitTest(int x, int y);
    // A "_global." variable was set by the host.
    virtual void VariableChanged(const std::string& path);

    void SendCommand(const char* command, const char* argument);
    // The movie's "_global." variables; empty when unset.
    std::string Variable(const std::string& path) const;
    bool HasVariable(const std::string& path) const;
    std::vector<std::string> VariablePaths() const;  // sorted
    // Sets a variable from inside the movie (no VariableChanged call).
    void SetOwnVariable(const std::string& path, const std::string& text);
    const std::string& Name() const;

private:
    friend Movie* OpenMovie(const std::string& name, CommandHandler handler, void* context);
    Movie* movie_ = nullptr;
};

using NativeMovieFactory = std::unique_ptr<NativeMovie> (*)();

// Registers (or with a null factory removes) the native movie of a name; names compare exactly.
void RegisterNativeMovie(const std::string& name, NativeMovieFactory factory);
void ClearNativeMovies();

// An open movie, or null when no native movie answers the name.
Movie* OpenMovie(const std::string& name, CommandHandler handler, void* context);
void CloseMovie(Movie* movie);

// Calls a movie function. The format holds one "%s" or "%d" per value (other characters are ignored); the values
// are taken in order, each as the kind its conversion asks for. False, with nothing called, for a null movie or
// when the conversions and the values do not match in number.
struct MovieArg {
    const char* text = nullptr;  // for "%s" (null passes as "")
    int32_t number = 0;          // for "%d"
};
bool InvokeMovie(Movie* movie, const char* path, const char* format, const MovieArg* values, size_t count);

// The host's side of a movie's life. Null movies are ignored (false, nothing sent).
bool AdvanceMovie(Movie* movie, float seconds);
bool DisplayMovie(Movie* movie, int left, int top, int width, int height);
void SendMovieMessage(Movie* movie, int message, int a, int b, int c, int d);
bool HitTestMovie(Movie* movie, int x, int y);
// A call with a typed argument list and a text result (false: no such function, result untouched).
bool CallMovie(Movie* movie, const std::string& path, const MovieArgs& args, std::string* result);
bool MovieHasPath(Movie* movie, const std::string& path);
// Variables: only "_global." paths; texts are cut to kMaxVariableText bytes and a movie keeps at most
// kMaxVariables of them (a new one past that is refused).
constexpr size_t kMaxVariableText = 4096;
constexpr size_t kMaxVariables = 256;
bool SetMovieVariable(Movie* movie, const std::string& path, const std::string& text);
bool GetMovieVariable(Movie* movie, const std::string& path, std::string* text);
// The native code behind an open movie (null for null).
NativeMovie* GetNativeMovie(Movie* movie);
// The names that have a native movie, sorted.
std::vector<std::string> NativeMovieNames();

// The recording backend: while on, every open, invoke, command and close adds one line.
void SetMovieRecording(bool on);
const std::vector<std::string>& RecordedMovieCalls();
void ClearRecordedMovieCalls();

}  // namespace movie
