// The sample data archive the client runs on: every file of a source folder (archive names with backslashes)
// plus the pictures made by code (the white texture and the cursor sheet as TGA, the splash images as JPEG).
// Used by the generator the build runs and by tests that start the client on the same data; the generator also
// writes the first settings file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sample_data {

// The files folder of the source tree.
const char* SourceFilesFolder();
// Writes the archive (replacing the file). extra adds files or replaces files of the same archive name (name
// with backslashes, e.g. "zentrix.kxm"). withWorld adds the sample world (tools/sample_data/sample_world.h), which
// only a client that enters the world needs. False, with a line on stderr, when the archive cannot be written.
bool WriteSampleArchive(const std::string& filesFolder, const std::string& output,
                        const std::map<std::string, std::vector<uint8_t>>& extra = {}, bool withWorld = false);
// Writes the default skin's window layout file, which the client reads from its folder rather than the archive, into
// that folder ("Skins/Default/wnd.ini", replacing it). False, with a line on stderr, when it cannot be written.
bool WriteSkinLayout(const std::string& folder);
// Writes the settings file a first run starts from: "[LOGIN]" with SERVER=127.0.0.1 and PORT the demo server's
// default port. A file already there is left as it is. False, with a line on stderr, when it cannot be written.
bool WriteDefaultSettings(const std::string& path);
// The pictures of the archive, for tests that compare against them.
std::vector<uint8_t> SplashJpeg(int width, int height, uint8_t red, uint8_t green, uint8_t blue);
// A stand-in body: a ".v3c" model of one upright box (its root node "base"), 60 wide (x), 40 deep (y) and height
// tall, standing on its origin, of the material "body".
std::vector<uint8_t> BodyModel(float height);
// "sounds\\sonmarch._ar" and "sounds\\worldsounds.dat" of the sample data.
std::vector<uint8_t> SoundProgramArchive();
std::vector<uint8_t> WorldSoundsFile();
inline constexpr float kMaleBodyHeight = 180, kFemaleBodyHeight = 170;

}  // namespace sample_data
