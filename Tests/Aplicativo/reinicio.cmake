# The real program on the fakes, killed with SIGKILL and started again. A test program of its
# own, run inside a keyring session of its own: the program keeps its secrets under the
# keyring's bare item names, which no test running beside it may share.
add_executable(testes_reinicio ${CMAKE_CURRENT_LIST_DIR}/Reinicio/ReinicioTest.cpp)
target_link_libraries(testes_reinicio PRIVATE apoio GTest::gtest_main)
target_compile_definitions(testes_reinicio PRIVATE ZENTRIVO_PROGRAMA="$<TARGET_FILE:ZentrivoNativo>")
add_dependencies(testes_reinicio ZentrivoNativo agente_falso trelvask)
add_test(NAME ProgramaReal.MortoComKill9ReabreSemPerderNada
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/com-chaveiro $<TARGET_FILE:testes_reinicio>)
set_tests_properties(ProgramaReal.MortoComKill9ReabreSemPerderNada PROPERTIES TIMEOUT 300 ENVIRONMENT "TZ=America/Sao_Paulo")
