add_dependencies(${alvo} agente_falso)
# The single-instance tests start this program several times.
add_executable(instancia_auxiliar ${CMAKE_CURRENT_LIST_DIR}/auxiliar/instancia_auxiliar.cpp)
target_link_libraries(instancia_auxiliar PRIVATE nucleo_plataforma)
target_compile_definitions(${alvo} PRIVATE ZENTRIVO_INSTANCIA_AUXILIAR="$<TARGET_FILE:instancia_auxiliar>")
add_dependencies(${alvo} instancia_auxiliar)
