il_ps_2_0
dcl_input_interp(linear) v0
mov oC0, v0.yxyx
end
