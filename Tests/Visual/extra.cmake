# The widget tests link the user interface, render offscreen (set by the program itself, so it
# also starts where no display exists, as when the tests are listed) and read the font files
# from the build tree.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${alvo} PRIVATE visual Qt6::Test)
target_compile_definitions(${alvo} PRIVATE ZENTRIVO_SHARE_DIR="${ZENTRIVO_SHARE_DIR}")
add_dependencies(${alvo} visual_fontes)
