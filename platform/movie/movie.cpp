#include "platform/movie/movie.h"

#include <map>

namespace movie {

class Movie {
public:
    std::string name;
    std::unique_ptr<NativeMovie> native;
    CommandHandler handler = nullptr;
    void* context = nullptr;
};

namespace {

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

void Note(const std::string& line) {
    if (Record().on)
        Record().lines.push_back(line);
}

}  // namespace

void NativeMovie::SendCommand(const char* command, const char* argument) {
    if (!movie_)
        return;
    const char* arg = argument ? argument : "";
    Note("command " + movie_->name + " " + (command ? command : "") + " " + arg);
    if (movie_->handler)
        movie_->handler(movie_->context, command ? command : "", arg);
}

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

bool InvokeMovie(Movie* movie, const char* path, const char* format, const MovieArg* values, size_t count) {
    if (!movie || !path)
        return false;
    MovieArgs args;
    for (const char* p = format ? format : ""; *p; ++p) {
        if (p[0] != '%' || (p[1] != 's' && p[1] != 'd'))
            continue;
        if (args.size() >= count)
            return false;
        const MovieArg& in = values[args.size()];
        MovieValue v;
        v.isNumber = p[1] == 'd';
        if (v.isNumber)
            v.number = in.number;
        else
            v.text = in.text ? in.text : "";
        args.push_back(std::move(v));
        ++p;
    }
    if (args.size() != count)
        return false;
    std::string line = "invoke " + movie->name + " " + path;
    for (const MovieValue& v : args)
        line += " [" + (v.isNumber ? std::to_string(v.number) : v.text) + "]";
    Note(line);
    movie->native->Invoke(path, args);
    return true;
}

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
