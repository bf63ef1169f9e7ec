il_ps_2_0
loop_rep i2
add r1, r1, r9
endloop
end
