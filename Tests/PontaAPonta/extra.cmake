# The scenarios run the fake agent program (built by Tests/Agentes/extra.cmake) as the tools.
add_dependencies(${alvo} agente_falso)
