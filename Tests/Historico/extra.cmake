# The helper the crash test starts and kills while it mirrors the history.
add_executable(espelhar_historico ${CMAKE_CURRENT_LIST_DIR}/filho/espelhar_historico.cpp)
target_link_libraries(espelhar_historico PRIVATE nucleo)
target_compile_definitions(${alvo} PRIVATE ZENTRIVO_ESPELHAR_HISTORICO="$<TARGET_FILE:espelhar_historico>")
add_dependencies(${alvo} espelhar_historico)
