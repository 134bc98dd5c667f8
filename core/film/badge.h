#ifndef TAVROSA_CORE_FILM_BADGE_H
#define TAVROSA_CORE_FILM_BADGE_H

// The render-settings badge: a strip as wide as the image with the render information in white
// text on black and an icon at its right end. imageFilm_t::drawRenderSettings (badge.cpp) draws
// it with FreeType; these helpers are the parts of it that do not need a film.

#include <cstddef>
#include <string>

namespace tavrosa
{

// Code point of a byte sequence that is not valid UTF-8.
constexpr char32_t badgeReplacementCharacter = 0xFFFD;

// UTF-8 text as code points. Bytes that form no valid sequence (a stray continuation byte, an
// overlong form, a surrogate, a value above U+10FFFF, a sequence cut short) become U+FFFD, one
// for each maximal run that could have begun a valid sequence, and decoding goes on after it;
// `invalid`, when given, counts the replacements. Badge text comes from the caller's title,
// author and comments, and must never cost a finished render.
std::u32string decodeUtf8(const std::string &text, std::size_t *invalid = nullptr);

// The image-handler type of an icon file: the text after the path's last "." (the whole path
// when it has none) in lower case, with "jpeg" read as "jpg".
std::string badgeIconFormat(const std::string &path);

}  // namespace tavrosa

#endif
