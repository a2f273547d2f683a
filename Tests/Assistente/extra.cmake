# The scripted fake agent program plays the tools and a slow git.
add_dependencies(${alvo} agente_falso)
