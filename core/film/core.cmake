# Film extras: FreeType for the render-settings badge, and the badge's built-in font and icon
# embedded as bytes at build time.
tav_require(Freetype libfreetype-dev)
target_link_libraries(tavrosa_v3_core PRIVATE Freetype::Freetype)

set(TAV_BADGE_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf CACHE FILEPATH
    "TrueType font embedded as the badge's built-in font")
if(NOT EXISTS ${TAV_BADGE_FONT})
  message(FATAL_ERROR "Badge font ${TAV_BADGE_FONT} not found: install the Debian package 'fonts-dejavu-core' "
                      "(apt-get install fonts-dejavu-core)")
endif()
tav_embed_file(tavrosa_v3_core ${TAV_BADGE_FONT} badgeFont)
tav_embed_file(tavrosa_v3_core ${PROJECT_SOURCE_DIR}/data/badge_icon.png badgeIcon)

