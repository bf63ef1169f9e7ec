il_gs_2_0
emit
cut
emitcut
end
