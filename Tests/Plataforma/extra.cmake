add_dependencies(${alvo} agente_falso)
