# The scripted stand-in for agent tools and other programs (see its header comment). Tests of
# any area find it through ZENTRIVO_AGENTE_FALSO and add a dependency on it. Built without the
# sanitizers: it is started many times per test run and should behave like a plain program.
find_package(nlohmann_json 3 REQUIRED)
add_executable(agente_falso ${CMAKE_CURRENT_LIST_DIR}/falso/agente_falso.cpp)
target_compile_features(agente_falso PRIVATE cxx_std_20)
target_compile_options(agente_falso PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${ZENTRIVO_WERROR}>:-Werror>)
target_link_libraries(agente_falso PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(apoio PUBLIC ZENTRIVO_AGENTE_FALSO="$<TARGET_FILE:agente_falso>")
add_dependencies(${alvo} agente_falso)
