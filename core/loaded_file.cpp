// LoadedFile: one file read whole into memory through the file layer.
#include "core/loaded_file.h"

#include "core/file_layer.h"

LoadedFile::LoadedFile(VFDIR* dir, const std::string& path) {
    file_ = VF_Open(dir, path.c_str(), "rb");
    if (file_)
        Load();
}

LoadedFile::~LoadedFile() {
    if (file_)
        VF_Close(file_);
}

bool LoadedFile::Load() {
    if (!file_)
        return false;
    int32_t measured = GetFileSize();
    // A failed measurement (-1) must not turn into a 4 GiB allocation.
    if (measured <= 0)
        return false;
    size_ = static_cast<uint32_t>(measured);
    bytes_.assign(size_, 0);
    if (VF_Read(bytes_.data(), 1, size_, file_) < size_) {
        bytes_.clear();
        return false;
    }
    VF_Close(file_);
    file_ = nullptr;
    return true;
}

int32_t LoadedFile::GetFileSize() {
    VF_Seek(file_, 0, 2);
    long size = VF_Tell(file_);
    VF_Seek(file_, 0, 0);
    if (size < 0 || size > INT32_MAX)
        return -1;
    return static_cast<int32_t>(size);
}
