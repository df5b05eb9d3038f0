/*
 * Runs movies as C++ objects, made by factories that are registered under the movie's name.
 * Opening a movie joins such an object to a command handler and a table of variables; the host's
 * calls then go down to the object, and its commands come back up through the handler. Both sides
 * read and write the same variables. The registry and the optional text log of calls are shared by
 * the whole process. The host's calls accept a null movie and answer false, null or nothing.
 */
#include "platform/movie/movie.h"

#include <map>

namespace movie {

// Owns the native object, which points back to it through movie_. The context is only passed on to
// the handler.
class Movie {
public:
    std::string name;
    std::unique_ptr<NativeMovie> native;
    CommandHandler handler = nullptr;
    void* context = nullptr;
    std::map<std::string, std::string> variables;
};

namespace {

// Built at first use, so movies can be registered during static initialization.
std::map<std::string, NativeMovieFactory>& Natives() {
    static std::map<std::string, NativeMovieFactory> natives;
    return natives;
}

struct Recording {
    bool on = false;
    std::vector<std::string> lines;
};

Recording& Record() {
    static Recording recording;
    return recording;
}

std::string ArgsText(const MovieArgs& args) {
    std::string line;
    // The brackets keep an empty text visible in the log, as " []".
    for (const MovieValue& v : args)
        line += " [" + (v.isNumber ? std::to_string(v.number) : v.text) + "]";
    return line;
}

bool IsGlobalPath(const std::string& path) {
    // At least one character must follow the eight of the prefix: "_global.x" passes, "_global."
    // alone does not.
    return path.size() > 8 && path.compare(0, 8, "_global.") == 0;
}

void Note(const std::string& line) {
    if (Record().on)
        Record().lines.push_back(line);
}

}  // namespace

// The default for movies that give no results: it forwards to Invoke and empties the result, so no
// old text is taken for an answer.
bool NativeMovie::Call(const std::string& path, const MovieArgs& args, std::string* result) {
    Invoke(path, args);
    if (result)
        result->clear();
    return true;
}

bool NativeMovie::HasPath(const std::string&) {
    return true;
}

bool NativeMovie::Advance(float) {
    return false;
}

bool NativeMovie::Display(int, int, int, int) {
    return false;
}

void NativeMovie::Message(int, int, int, int, int) {}

bool NativeMovie::HitTest(int, int) {
    return true;
}

void NativeMovie::VariableChanged(const std::string&) {}

std::string NativeMovie::Variable(const std::string& path) const {
    // The link is missing until OpenMovie sets it, so a native object's constructor finds no
    // variables. An unset variable also gives an empty text; HasVariable tells the two apart.
    if (!movie_)
        return {};
    auto it = movie_->variables.find(path);
    return it != movie_->variables.end() ? it->second : std::string();
}

bool NativeMovie::HasVariable(const std::string& path) const {
    return movie_ && movie_->variables.count(path) != 0;
}

// Returns copies, so the caller may set variables while walking through them.
std::vector<std::string> NativeMovie::VariablePaths() const {
    std::vector<std::string> paths;
    if (movie_)
        for (const auto& [path, text] : movie_->variables)
            paths.push_back(path);
    return paths;
}

void NativeMovie::SetOwnVariable(const std::string& path, const std::string& text) {
    // At the limit a known path can still be overwritten, but a new one is dropped silently.
    // Unlike SetMovieVariable, this takes any path and does not call VariableChanged.
    if (movie_ && (movie_->variables.size() < kMaxVariables || movie_->variables.count(path)))
        movie_->variables[path] = text.substr(0, kMaxVariableText);
}

const std::string& NativeMovie::Name() const {
    // The function returns a reference, so the empty name has to outlive the call.
    static const std::string kNone;
    return movie_ ? movie_->name : kNone;
}

void NativeMovie::SendCommand(const char* command, const char* argument) {
    if (!movie_)
        return;
    const char* arg = argument ? argument : "";
    // Logged before the handler runs, so whatever the handler calls in turn appears after it.
    Note("command " + movie_->name + " " + (command ? command : "") + " " + arg);
    if (movie_->handler)
        movie_->handler(movie_->context, command ? command : "", arg);
}

// Registering a name again replaces its factory, and a null factory removes it. Movies already
// open are not affected.
void RegisterNativeMovie(const std::string& name, NativeMovieFactory factory) {
    if (factory)
        Natives()[name] = factory;
    else
        Natives().erase(name);
}

void ClearNativeMovies() {
    Natives().clear();
}

Movie* OpenMovie(const std::string& name, CommandHandler handler, void* context) {
    const auto found = Natives().find(name);
    std::unique_ptr<NativeMovie> native = found != Natives().end() ? found->second() : nullptr;
    // Failed opens are logged too. A factory that returns null counts the same as an unknown name.
    Note("open " + name + (native ? "" : " (none)"));
    if (!native)
        return nullptr;
    auto* m = new Movie;
    m->name = name;
    m->handler = handler;
    m->context = context;
    m->native = std::move(native);
    m->native->movie_ = m;
    return m;
}

void CloseMovie(Movie* movie) {
    if (!movie)
        return;
    Note("close " + movie->name);
    delete movie;
}

// The format only gives the types: "%s%d" with two values makes a text and then a number. Too few
// or too many values fail before anything is logged or invoked.
bool InvokeMovie(Movie* movie, const char* path, const char* format, const MovieArg* values, size_t count) {
    if (!movie || !path)
        return false;
    MovieArgs args;
    for (const char* p = format ? format : ""; *p; ++p) {
        // At a final '%' the second character read is the terminator, so the check stays inside
        // the string.
        if (p[0] != '%' || (p[1] != 's' && p[1] != 'd'))
            continue;
        if (args.size() >= count)
            return false;
        // The number of arguments built so far is also the index of the next value.
        const MovieArg& in = values[args.size()];
        MovieValue v;
        v.isNumber = p[1] == 'd';
        if (v.isNumber)
            v.number = in.number;
        else
            v.text = in.text ? in.text : "";
        args.push_back(std::move(v));
        // Steps over the type letter as well.
        ++p;
    }
    if (args.size() != count)
        return false;
    Note("invoke " + movie->name + " " + path + ArgsText(args));
    movie->native->Invoke(path, args);
    return true;
}

bool AdvanceMovie(Movie* movie, float seconds) {
    return movie && movie->native->Advance(seconds);
}

bool DisplayMovie(Movie* movie, int left, int top, int width, int height) {
    return movie && movie->native->Display(left, top, width, height);
}

void SendMovieMessage(Movie* movie, int message, int a, int b, int c, int d) {
    if (!movie)
        return;
    // Pointer moves are too many to be worth a line each.
    if (message != kMoviePointerMove)
        Note("message " + movie->name + " " + std::to_string(message) + " " + std::to_string(a) + " " +
             std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d));
    // Pointer moves are delivered all the same, only not logged.
    movie->native->Message(message, a, b, c, d);
}

bool HitTestMovie(Movie* movie, int x, int y) {
    return movie && movie->native->HitTest(x, y);
}

bool CallMovie(Movie* movie, const std::string& path, const MovieArgs& args, std::string* result) {
    // Unlike InvokeMovie, this asks for the path first, so an unknown one is neither logged nor
    // called.
    if (!movie || !movie->native->HasPath(path))
        return false;
    Note("invoke " + movie->name + " " + path + ArgsText(args));
    return movie->native->Call(path, args, result);
}

bool MovieHasPath(Movie* movie, const std::string& path) {
    return movie && movie->native->HasPath(path);
}

bool SetMovieVariable(Movie* movie, const std::string& path, const std::string& text) {
    if (!movie || !IsGlobalPath(path))
        return false;
    if (movie->variables.size() >= kMaxVariables && !movie->variables.count(path))
        return false;
    // Stored before VariableChanged is called, so the native object already reads the new text.
    // The log shows it as stored, cut to the length limit.
    movie->variables[path] = text.substr(0, kMaxVariableText);
    Note("set " + movie->name + " " + path + " " + movie->variables[path]);
    movie->native->VariableChanged(path);
    return true;
}

bool GetMovieVariable(Movie* movie, const std::string& path, std::string* text) {
    if (!movie || !IsGlobalPath(path))
        return false;
    auto it = movie->variables.find(path);
    // An unset variable leaves the caller's text unchanged and is not logged.
    if (it == movie->variables.end())
        return false;
    Note("get " + movie->name + " " + path);
    if (text)
        *text = it->second;
    return true;
}

// The movie keeps ownership; the pointer is dead after CloseMovie.
NativeMovie* GetNativeMovie(Movie* movie) {
    return movie ? movie->native.get() : nullptr;
}

std::vector<std::string> NativeMovieNames() {
    std::vector<std::string> names;
    for (const auto& [name, factory] : Natives())
        names.push_back(name);
    return names;
}

// Switching off keeps the lines logged so far; only ClearRecordedMovieCalls drops them.
void SetMovieRecording(bool on) {
    Record().on = on;
}

const std::vector<std::string>& RecordedMovieCalls() {
    return Record().lines;
}

void ClearRecordedMovieCalls() {
    Record().lines.clear();
}

}  // namespace movie
