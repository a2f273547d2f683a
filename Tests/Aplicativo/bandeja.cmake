# The real program's status-bar item on a private session bus, hosted by a stand-in watcher.
find_package(Qt6 REQUIRED COMPONENTS Core DBus)
add_executable(bandeja_de_teste ${CMAKE_CURRENT_LIST_DIR}/BandejaDeTeste/main.cpp)
set_target_properties(bandeja_de_teste PROPERTIES AUTOMOC ON)
target_link_libraries(bandeja_de_teste PRIVATE Qt6::Core Qt6::DBus)
find_program(ZENTRIVO_DBUS_RUN_SESSION dbus-run-session REQUIRED)
add_test(NAME ProgramaReal.ItemDaBandejaNoBarramento
         COMMAND ${ZENTRIVO_DBUS_RUN_SESSION} -- ${ZENTRIVO_XVFB_RUN} -n 130 -a ${CMAKE_CURRENT_LIST_DIR}/bandeja-real.sh
                 $<TARGET_FILE:ZentrivoNativo> $<TARGET_FILE:bandeja_de_teste>)
set_tests_properties(ProgramaReal.ItemDaBandejaNoBarramento PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb)
add_dependencies(${alvo} bandeja_de_teste)
