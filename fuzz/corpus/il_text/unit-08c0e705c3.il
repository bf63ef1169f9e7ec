il_ps_2_0
not an opcode r0
end
