// The map objectives: points of interest the server places on the player's maps (id, position, icon number, name
// and a description asked for on demand), kept in arrival order by the ObjectivesMgr singleton and read by both maps.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class PacketBuffer;

class Objective {
public:
    static constexpr size_t kNameSize = 128;
    static constexpr size_t kTextSize = 256;
    static constexpr double kStaleSeconds = 60.0;

    virtual ~Objective() = default;

    int32_t id = 0;
    int32_t icon = 0;         // the maps draw "objective_%d"; 0 draws nothing
    int32_t flags = 0;        // bit 0: the description goes stale 60 s after it was asked for
    double requestTime = 0;   // absolute clock seconds of the last description request
    bool detailsKnown = false;
    double x = 0, y = 0, z = 0;  // z is always 0
    char name[kNameSize] = {};

    // The description (empty until one arrived).
    const char* Text() const { return text_ ? text_.get() : ""; }
    void SetText(const char* text);
    // Flags bit 0 and more than 60 s since the last request.
    bool IsDetailsStale(double now) const;
    void MarkRequested(double now);

private:
    std::unique_ptr<char[]> text_;  // kTextSize bytes, made on first use
};

// What the manager reaches outside its folder; filled at start-up.
struct ObjectivesLinks {
    // The absolute clock in seconds (null: the application's game clock).
    double (*now)() = nullptr;
    // Sends message 2212 {id, int8 8}: the description request (null: the missions' connection).
    void (*sendRequest)(int32_t id) = nullptr;
};

class ObjectivesMgr {
public:
    static constexpr int32_t kAddMessage = 2210, kRemoveMessage = 2211, kUpdateMessage = 2212;
    static constexpr uint8_t kMaskFlags = 0x10, kMaskIcon = 0x1, kMaskPosition = 0x2, kMaskName = 0x4,
                             kMaskText = 0x8;
    static constexpr uint8_t kRequestDescription = 8;

    // Created on first use, kept until the program ends.
    static ObjectivesMgr* Instance();
    static ObjectivesLinks& Links();

    // 2210: records until the message ends; an id already known drops its record.
    void OnAddObjectives(PacketBuffer* in);
    // 2212: id, mask and the fields the mask names; an unknown id ignores the rest.
    void OnUpdateObjective(PacketBuffer* in);
    // 2211: the objective goes, the later ones move up; an unknown id changes nothing.
    void RemoveObjective(int32_t id);
    void ClearAll();

    int GetCount() const { return int(objectives_.size()); }
    Objective* GetAt(int index) const;  // null outside the list
    Objective* Find(int32_t id) const;

    // Sends the description request for the id (logged).
    void RequestObjectiveUpdate(int32_t id);
    // The pointer rests on the objective's icon: asks for its description when none was asked for or it went
    // stale. True when a request went out.
    bool OnHover(Objective* objective);
    double Now() const;

private:
    std::vector<std::unique_ptr<Objective>> objectives_;
};
