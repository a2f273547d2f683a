# A second process for the lock tests.
add_executable(ajudante_trava_git ${CMAKE_CURRENT_LIST_DIR}/ajudante/AjudanteTravaGit.cpp)
target_link_libraries(ajudante_trava_git PRIVATE nucleo)
add_dependencies(testes_git ajudante_trava_git)
target_compile_definitions(testes_git PRIVATE ZENTRIVO_AJUDANTE_GIT="$<TARGET_FILE:ajudante_trava_git>")
add_dependencies(${alvo} agente_falso)
