# The view models run under a QCoreApplication without widgets: they link Qt's core only.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${alvo} PRIVATE visual_modelos Qt6::Test)
set_target_properties(${alvo} PROPERTIES AUTOMOC ON)
