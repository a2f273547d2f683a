# The application object on the fakes, offscreen; the desktop entry checked by the validator
# of the desktop-file-utils package.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_sources(${alvo} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../Visual/ApoioVisual.cpp)
target_include_directories(${alvo} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../Visual)
target_link_libraries(${alvo} PRIVATE aplicativo Qt6::Test)
add_dependencies(${alvo} visual_fontes)
find_program(ZENTRIVO_DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
add_test(NAME EntradaDaAreaDeTrabalho.Valida
         COMMAND ${ZENTRIVO_DESKTOP_FILE_VALIDATE}
                 ${CMAKE_SOURCE_DIR}/Sources/ZentrivoNativo/Recursos/br.com.brelvanto.velquora.zentrivo.desktop)
find_program(ZENTRIVO_XVFB_RUN xvfb-run REQUIRED)
# Each X server test looks for a free display from a number of its own: xvfb-run leaves without
# waiting for its server to end, so a test started right after another could otherwise meet that
# ending server on the same display.
add_test(NAME ProgramaReal.AbreReabreEEncerraEmOrdem
         COMMAND ${ZENTRIVO_XVFB_RUN} -n 110 -a ${CMAKE_CURRENT_LIST_DIR}/programa-real.sh $<TARGET_FILE:ZentrivoNativo>)
# One X server at a time: two "xvfb-run -a" starting together may pick the same display.
set_tests_properties(ProgramaReal.AbreReabreEEncerraEmOrdem PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb)
add_dependencies(${alvo} ZentrivoNativo)
include(${CMAKE_CURRENT_LIST_DIR}/bandeja.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/reinicio.cmake)
# The whole-application walk leaves a screenshot of each stop here (not compared, not committed).
target_compile_definitions(${alvo} PRIVATE ZENTRIVO_ARTEFATOS_DO_APLICATIVO="${CMAKE_BINARY_DIR}/artefatos/aplicativo")
add_dependencies(${alvo} agente_falso)
