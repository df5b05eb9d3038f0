// This client's concert set-up: the two configuration keys that turn the performers' animations on, their status
// lines and the names of the dance animations.
#pragma once

namespace concert {

// Configuration keys (application configuration table, integers; 1 or more turns a performer on).
inline constexpr const char* kFemaleKey = "ConcertFemale";
inline constexpr const char* kMaleKey = "ConcertMale";
// Loading-screen lines while the performers' animations load.
inline constexpr const char* kFemaleStatus = "Loading female performer...";
inline constexpr const char* kMaleStatus = "Loading male performer...";
// The female performer's dance and its idle; the male performer's four numbers.
inline constexpr const char* kFemaleDance = "ue9002";
inline constexpr const char* kFemaleIdle = "ue9003";
inline constexpr const char* kMaleDances[4] = {"ue9004", "ue9005", "ue9006", "ue9007"};
// The concert dancer ("DancerID"): its dance and idle.
inline constexpr const char* kDancerDance = "ue9000";
inline constexpr const char* kDancerIdle = "ue9001";
// The featured singer's actor id (its and the dancer's actors hold the female performer's idle when they appear) and
// the guitar bolt-on of rocking actors.
inline constexpr const char* kSingerKey = "SingerID";
inline constexpr const char* kGuitarKey = "GuitarID";

}  // namespace concert
