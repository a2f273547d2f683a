# The lab program: the fakes of the tests on loopback, for trying the program against them
# (scripts/run --laboratorio). Built with the tests only.
add_executable(zentrivo-laboratorio ${CMAKE_CURRENT_LIST_DIR}/programa/laboratorio.cpp)
target_link_libraries(zentrivo-laboratorio PRIVATE apoio)
add_dependencies(zentrivo-laboratorio agente_falso)
add_dependencies(${alvo} zentrivo-laboratorio)
target_compile_definitions(${alvo} PRIVATE ZENTRIVO_LABORATORIO="$<TARGET_FILE:zentrivo-laboratorio>")
