// ASCII case folding for the case-insensitive name compares of the settings file and the linked list.
#pragma once

// Folds ASCII letters to lower case (whatever the locale); any other byte is returned as it is.
inline int FoldLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}
