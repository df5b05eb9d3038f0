// The byte scrambler's key, shared by every writer and reader of scrambled data (dir files and the
// other scrambled files of the client): this client's own choice of 53 printable characters.
#pragma once

// 53 characters, no NUL inside; byte i of a scrambled buffer uses character i mod 53.
constexpr char kScrambleKey[] = "Zx7!qR2#Lm9@Vt4$Hp6%Bn3^Kc8&Wd5*Gf1(Sj0)Ty-Ue+Ai=Ol?N";
constexpr int kScrambleKeyLength = 53;
static_assert(sizeof(kScrambleKey) - 1 == kScrambleKeyLength, "the scramble key has 53 characters");
