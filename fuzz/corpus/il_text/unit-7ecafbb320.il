il_ps_2_0
dcl_output_generic o0
def r1, 1.0, 2.0, 3.0, 4.0
mov o0, r0
end
