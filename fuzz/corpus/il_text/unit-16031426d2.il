il_ps_2_0
dcl_input_interp(linear) v0
dcl_output_generic o0
cmp_relop(lt) r0, v0, v0.yzwx, v0.wzyx
mov o0, r0
end
