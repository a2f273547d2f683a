# The main window, the status-bar panel and the status-bar item: widgets rendered offscreen
# over a window model on the fake core of the view-model tests.
find_package(Qt6 REQUIRED COMPONENTS Test Svg)
target_sources(${alvo} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../Visual/ApoioVisual.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../Modelos/ApoioDosModelos.cpp)
target_include_directories(${alvo} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../Visual ${CMAKE_CURRENT_LIST_DIR}/../Modelos)
target_link_libraries(${alvo} PRIVATE visual Qt6::Test Qt6::Svg)
set_target_properties(${alvo} PROPERTIES AUTOMOC ON)
add_dependencies(${alvo} visual_fontes)
