# The tests build their own update packages (xz) and sign them (Ed25519).
target_link_libraries(${alvo} PRIVATE LibLZMA::LibLZMA OpenSSL::Crypto)
